<?xml version="1.0" encoding="UTF-8"?>
<!-- The coded-board factory camera calibration, from the run's result
     container: the title block (the calibration header's values when the
     run was started through the calibration command), each camera's
     reprojection RMS against the run's limit, what the solve noted, each
     camera's residuals over its image, then every recorded value. Styles:
     htmlfiles/ReportCommon.css and FactoryCalibReport.css beside the HTML. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:include href="../Common/ReportCommon.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:variable name="r" select="/Container"/>
  <!-- The calculator gives a camera it could not solve an RMS of 0. -->
  <xsl:variable name="solved" select="$r/Value[@name='ColorCameraRMS' or @name='LeftCameraRMS' or @name='RightCameraRMS'][number(.) &gt; 0]"/>

  <xsl:template name="rms-row">
    <xsl:param name="label"/>
    <xsl:param name="key"/>
    <xsl:call-template name="summary-row">
      <xsl:with-param name="label" select="$label"/>
      <xsl:with-param name="value" select="$r/Value[@name=$key][number(.) &gt; 0]"/>
      <xsl:with-param name="unit" select="'px'"/>
      <xsl:with-param name="limit" select="$r/Value[@name='FactoryCalMaxRMS']"/>
      <xsl:with-param name="limit-kind" select="'max'"/>
      <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="/">
    <xsl:variable name="title" select="lbl:text('IDS_REPORT_FACTORY_MULTI_TITLE')"/>
    <xsl:variable name="ok" select="$r/Value[@name='FactoryCalibrationSuccesful']"/>
    <xsl:variable name="verdict">
      <xsl:choose>
        <xsl:when test="$ok = 'true'">passed</xsl:when>
        <xsl:when test="$ok = 'false'">failed</xsl:when>
        <xsl:otherwise>incomplete</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <html>
      <xsl:call-template name="report-head">
        <xsl:with-param name="title" select="$title"/>
        <xsl:with-param name="kind-css" select="'FactoryCalibReport.css'"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="title-block">
          <xsl:with-param name="title" select="$title"/>
          <xsl:with-param name="serial" select="($r/Value[@name='DeviceIdentification'] | $r/Value[@name='Sensor'])[1]"/>
          <xsl:with-param name="date" select="$r/Value[@name='DateOfCalibration']"/>
          <xsl:with-param name="operator" select="$r/Value[@name='CalibrationOperator']"/>
          <xsl:with-param name="version" select="$r/Value[@name='QUARNVersion']"/>
          <xsl:with-param name="verdict" select="$verdict"/>
          <xsl:with-param name="verdict-detail">
            <xsl:if test="$verdict = 'incomplete'"><xsl:value-of select="lbl:text('IDS_REPORT_INCOMPLETE_NOTE')"/></xsl:if>
          </xsl:with-param>
        </xsl:call-template>

        <xsl:call-template name="summary-table">
          <xsl:with-param name="rows">
            <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_COLOR')"/><xsl:with-param name="key" select="'ColorCameraRMS'"/></xsl:call-template>
            <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_RIGHT')"/><xsl:with-param name="key" select="'RightCameraRMS'"/></xsl:call-template>
            <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_LEFT')"/><xsl:with-param name="key" select="'LeftCameraRMS'"/></xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>

        <xsl:call-template name="missing-note">
          <xsl:with-param name="items">
            <xsl:if test="not($solved)">
              <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_CAMERAS')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
            </xsl:if>
            <xsl:if test="not($r/Container[@name='ReportPictures'])">
              <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RESIDUALS')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
            </xsl:if>
          </xsl:with-param>
        </xsl:call-template>

        <xsl:if test="normalize-space($r/Value[@name='CalibrationNotes']) != ''">
          <h2><xsl:value-of select="lbl:text('IDS_REPORT_NOTES')"/></h2>
          <p class="notes"><xsl:value-of select="$r/Value[@name='CalibrationNotes']"/></p>
        </xsl:if>

        <h2><xsl:value-of select="lbl:text('IDS_REPORT_RESIDUALS')"/></h2>
        <p class="caption"><xsl:value-of select="lbl:text('IDS_REPORT_RESIDUAL_CAPTION')"/></p>
        <xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals10'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_COLOR_CAMERA')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
        <xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals20'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_RIGHT_CAMERA')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
        <xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals21'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_LEFT_CAMERA')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>

        <h2><xsl:value-of select="lbl:text('IDS_REPORT_ALL_VALUES')"/></h2>
        <xsl:for-each select="$r"><xsl:call-template name="values-table"/></xsl:for-each>
        <xsl:for-each select="$r//Container[@name != 'ReportPictures']">
          <h3><xsl:value-of select="@name"/></h3>
          <xsl:call-template name="values-table"/>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
