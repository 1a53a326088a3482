<?xml version="1.0" encoding="UTF-8"?>
<!-- The quality certificate of a scanner that passed the final quality
     check, on one landscape page: the model, the accuracy it is certified
     for, the title block of the check and the figures that decided it
     against their limits. Reads the report XML of src/Base/ReportXml.h. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="../OrvandineFQC/QualityCheck.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Quality certificate</title>
        <link rel="stylesheet" type="text/css" href="htmlfiles/Certificate.css"/>
      </head>
      <body>
        <xsl:apply-templates select="Container"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="/Container">
    <div class="certificate">
      <p class="model">
        <xsl:call-template name="text-or">
          <xsl:with-param name="v" select="Value[@name='Model']"/>
          <xsl:with-param name="missing" select="'model not recorded'"/>
        </xsl:call-template>
      </p>
      <p class="accuracy">Certified maximum marker-distance error:
        <b><xsl:call-template name="mm"><xsl:with-param name="v" select="Value[@name='MaxAccuracy-mm']"/></xsl:call-template></b></p>
      <xsl:call-template name="title-block">
        <xsl:with-param name="title" select="'Quality certificate'"/>
      </xsl:call-template>
      <p class="statement">
        <xsl:choose>
          <xsl:when test="$passed">This scanner passed the final quality check: every figure below lies within its limit.</xsl:when>
          <xsl:otherwise>This scanner did not pass the final quality check.</xsl:otherwise>
        </xsl:choose>
      </p>
      <xsl:call-template name="summary"/>
    </div>
  </xsl:template>
</xsl:stylesheet>
