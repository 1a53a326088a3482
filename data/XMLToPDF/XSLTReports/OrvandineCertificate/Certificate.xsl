<?xml version="1.0" encoding="UTF-8"?>
<!-- The quality certificate of a scanner that passed the final quality
     check, on one landscape page: the model, the accuracy it is certified
     for, the title block of the check and the figures that decided it
     against their limits. Reads the report XML of src/Base/ReportXml.h. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:import href="../OrvandineFQC/QualityCheck.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:template match="/">
    <html>
      <xsl:call-template name="report-head">
        <xsl:with-param name="title" select="lbl:text('IDS_FQC_CERTIFICATE')"/>
        <xsl:with-param name="kind-css" select="'htmlfiles/Certificate.css'"/>
      </xsl:call-template>
      <body>
        <xsl:apply-templates select="Container"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="/Container">
    <div class="certificate">
      <p class="model">
        <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="Value[@name='Model']"/></xsl:call-template>
      </p>
      <p class="accuracy"><xsl:value-of select="lbl:text('IDS_FQC_CERTIFIED_ACCURACY')"/>:
        <b><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='MaxAccuracy-mm']"/></xsl:call-template></b></p>
      <xsl:call-template name="qc-title-block">
        <xsl:with-param name="title" select="lbl:text('IDS_FQC_CERTIFICATE')"/>
      </xsl:call-template>
      <p class="statement">
        <xsl:choose>
          <xsl:when test="$passed"><xsl:value-of select="lbl:text('IDS_FQC_STATEMENT_PASSED')"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="lbl:text('IDS_FQC_STATEMENT_FAILED')"/></xsl:otherwise>
        </xsl:choose>
      </p>
      <xsl:call-template name="qc-summary"/>
    </div>
  </xsl:template>
</xsl:stylesheet>
